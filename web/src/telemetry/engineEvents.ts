import type { EngineReport } from "../engine";
import { sendParse } from "./events";

/** The usage event of each engine report. */
export function sendEngineReport(report: EngineReport): void {
  switch (report.kind) {
    case "serverRequestFailed":
      sendParse("ServerRequestFailed", { eventInfo: report.server, eventInfo1: report.purpose, eventInfo2: report.message });
      return;
    case "spareServerUsed":
      sendParse("UseSpareServerRequestSuccess", { eventInfo: report.server, eventInfo1: report.purpose });
      return;
  }
}
