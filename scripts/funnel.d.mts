export type StepCounts = Record<"OpenInstallationPackage" | "StartInstall" | "InstallSuccess" | "OpenApp", number>;

export interface Funnel {
  machines: number;
  unknownMachineEvents: number;
  overall: StepCounts;
  byDay: Map<string, StepCounts>;
  byLanguage: Map<string, StepCounts>;
  failures: Map<string, { machines: number; recovered: number; commonError: string }>;
}

export type FunnelEvent = Record<string, string>;

export const FUNNEL_STEPS: readonly string[];
export const UNKNOWN_USER: string;
export function fetchEvents(options: {
  url: string;
  appId: string;
  masterKey?: string;
  restKey?: string;
  className?: string;
  since?: string;
  until?: string;
}): Promise<FunnelEvent[]>;
export function computeFunnel(events: readonly FunnelEvent[]): Funnel;
export function renderTable(funnel: Funnel, options?: { range?: string }): string;
export function renderSvg(funnel: Funnel, options?: { range?: string }): string;
export function main(argv?: string[], env?: Record<string, string | undefined>): Promise<void>;
