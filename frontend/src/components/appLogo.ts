// The address of the application's logo among the embedded front-end files; the onboarding and
// the sidebar header show it.

import appLogoUrl from "./logos/appLogo.svg";

export const appLogo: string = appLogoUrl;
