import type { EngineReport } from "../engine";
import type { UsageEventSender } from "./events";

/** Sends the usage event of each engine report. */
export function engineReportSender(sendParse: UsageEventSender): (report: EngineReport) => void {
  return (report) => {
    switch (report.kind) {
      case "serverRequestFailed":
        sendParse("ServerRequestFailed", {
          eventInfo: report.server,
          eventInfo1: report.purpose,
          eventInfo2: report.message,
        });
        return;
      case "spareServerUsed":
        sendParse("UseSpareServerRequestSuccess", { eventInfo: report.server, eventInfo1: report.purpose });
        return;
    }
  };
}
