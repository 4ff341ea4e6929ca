// Page start, and the one place where the shell, the engine, telemetry and
// the pages' stores are built and handed to each other. The order matters: the stores
// register their engine listeners before the engine starts; the log capture is
// installed before the engine's first log line, which comes only after a
// network request, so all of them are captured. What the welcome page does not
// need (the analytics SDK, the other languages, the later pages) loads after
// its first paint; usage events sent sooner wait for the SDK.
import { assertDiskSize, createInstallerEngine, probeSystemProxy } from "./engine";
import { connectShell } from "./shell";
import {
  getMachineUid,
  installLogCapture,
  loadAnalyticsClient,
  sendEngineReport,
  sendInstallerFailLog,
  sendParse,
  sendStartEvents,
  setUpTelemetry,
} from "./telemetry";
import {
  createPageStores,
  currentLanguage,
  loadOtherLanguages,
  preloadLaterPages,
  renderPages,
  setUpCatalogue,
  suppressContentDragging,
} from "./ui";

// The engine's reports become usage events; it raises none before `init`.
const shell = connectShell();
const engine = createInstallerEngine(shell, sendEngineReport);
setUpTelemetry({ release: engine, language: currentLanguage, shell });
const stores = createPageStores({ engine, sendParse, shell });
void engine.init().then(sendStartEvents);
const catalogueReady = setUpCatalogue();
suppressContentDragging();
installLogCapture();
void probeSystemProxy(shell);
void catalogueReady
  .then(() =>
    renderPages(document.getElementById("root")!, {
      shell,
      engine,
      stores,
      sendParse,
      startFailureReport: sendInstallerFailLog,
      loadMachineUid: getMachineUid,
      assertDiskSize: (folder) => assertDiskSize(shell, folder),
    }),
  )
  .then(() => {
    preloadLaterPages();
    void loadOtherLanguages();
    void loadAnalyticsClient();
  });
