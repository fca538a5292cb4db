// Starts the page's responsiveness watch (lib/pageResponsiveness.ts) as the entry script begins,
// ahead of every other module of the page, so that it sees the first frame and the first press.
import { watchResponsiveness } from "../lib/pageResponsiveness";

watchResponsiveness();
