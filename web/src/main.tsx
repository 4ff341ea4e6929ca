// Page start. The order matters: the engine instance exists once "./engine"
// has loaded; the stores register their engine listeners before the engine
// starts; the log capture is installed before the engine's first log line,
// which comes only after a network request, so all of them are captured.
import { installerEngine, probeSystemProxy } from "./engine";
import { createStores, renderPages, setUpCatalogue, suppressContentDragging } from "./ui";
import { installLogCapture, publishSendParse, sendStartEvents, setUpAnalytics } from "./telemetry";

setUpAnalytics();
createStores();
publishSendParse();
void installerEngine.init().then(sendStartEvents);
setUpCatalogue();
suppressContentDragging();
installLogCapture();
void probeSystemProxy();
renderPages(document.getElementById("root")!);
