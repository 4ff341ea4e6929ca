// The pages after the welcome page, loaded as one piece after its first paint.
export { FinishedPage } from "./FinishedPage";
export { ProgressPage } from "./ProgressPage";
