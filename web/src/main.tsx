// Page start, and the one place where the shell, the engine, telemetry and
// the pages' stores are built and handed to each other. The order matters: the
// stores register their engine listeners before the engine starts; the log capture is
// installed before the engine's first log line, which comes only after a
// network request, so all of them are captured. What the welcome page does not
// need (the analytics SDK, the other languages, the later pages) loads after
// its first paint; usage events sent sooner wait for the SDK.
import { assertDiskSize, createInstallerEngine, probeSystemProxy, storedDebugServer } from "./engine";
import { connectShell } from "./shell";
import { createTelemetry } from "./telemetry";
import {
  createPageStores,
  currentLanguage,
  loadOtherLanguages,
  preloadLaterPages,
  renderPages,
  setUpCatalogue,
  suppressContentDragging,
} from "./ui";

const shell = connectShell();
const debugServer = storedDebugServer();
// The engine's reports become usage events; it raises none before `init`.
const engine = createInstallerEngine(shell, (report) => telemetry.sendEngineReport(report), { debugServer });
const telemetry = createTelemetry({ release: engine, language: currentLanguage, shell });
const { sendParse } = telemetry;
const stores = createPageStores({ engine, sendParse, shell, debugServer });
void engine.init().then(telemetry.sendStartEvents);
const catalogueReady = setUpCatalogue();
suppressContentDragging();
telemetry.installLogCapture();
void probeSystemProxy(shell);
void catalogueReady
  .then(() =>
    renderPages(document.getElementById("root")!, {
      shell,
      engine,
      stores,
      sendParse,
      startFailureReport: telemetry.sendInstallerFailLog,
      loadMachineUid: telemetry.getMachineUid,
      assertDiskSize: (folder) => assertDiskSize(shell, folder),
    }),
  )
  .then(() => {
    preloadLaterPages();
    void loadOtherLanguages();
    void telemetry.loadAnalyticsClient();
  });
