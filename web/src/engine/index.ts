// The installer engine (filled in by the engine work).
export const installerEngine = {
  init: async (): Promise<void> => {},
};
