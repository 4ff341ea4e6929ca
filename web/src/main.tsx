// Page start: the order matters (stores listen to the engine before it
// starts; the log capture is in place before the engine's first log line).
import { installerEngine } from "./engine";
import { probeSystemProxy } from "./engine/proxyProbe";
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
