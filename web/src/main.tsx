// Page start. The order matters: the engine instance exists once "./engine"
// has loaded; the stores register their engine listeners before the engine
// starts; the log capture is installed before the engine's first log line,
// which comes only after a network request, so all of them are captured.
// What the welcome page does not need (the analytics SDK, the other
// languages, the later pages) loads after its first paint; usage events sent
// sooner wait for the SDK.
import { installerEngine, probeSystemProxy } from "./engine";
import { createStores, loadOtherLanguages, preloadLaterPages, renderPages, setUpCatalogue, suppressContentDragging } from "./ui";
import { installLogCapture, loadAnalyticsClient, publishSendParse, sendStartEvents, setUpAnalytics } from "./telemetry";

setUpAnalytics();
createStores();
publishSendParse();
void installerEngine.init().then(sendStartEvents);
const catalogueReady = setUpCatalogue();
suppressContentDragging();
installLogCapture();
void probeSystemProxy();
void catalogueReady
  .then(() => renderPages(document.getElementById("root")!))
  .then(() => {
    preloadLaterPages();
    void loadOtherLanguages();
    void loadAnalyticsClient();
  });
