// One logo per provider id, shown by the API-key rows and the model selector.

import type { ReactElement } from "react";
import openaiLogoUrl from "./logos/openai.svg";

type Logo = (props: { className?: string }) => ReactElement;

const OpenAiLogo: Logo = ({ className }) => <img src={openaiLogoUrl} alt="OpenAI" className={className} />;

const AnthropicLogo: Logo = ({ className }) => (
  <svg viewBox="0 0 24 24" role="img" className={className} xmlns="http://www.w3.org/2000/svg">
    <title>Anthropic</title>
    <rect width="24" height="24" rx="4" fill="#d19b75" />
    <path fill="#252525" d="M13.8 6h-2.6l-4.7 12h2.7l1-2.6h4.9l1 2.6h2.7L13.8 6zm-2.8 7.2 1.6-4.2 1.6 4.2H11z" />
  </svg>
);

const GeminiLogo: Logo = ({ className }) => (
  <svg viewBox="0 0 24 24" role="img" className={className} xmlns="http://www.w3.org/2000/svg">
    <title>Gemini</title>
    <defs>
      <linearGradient id="gemini-logo-fill" x1="0" y1="24" x2="24" y2="0" gradientUnits="userSpaceOnUse">
        <stop offset="0" stopColor="#1C7DFF" />
        <stop offset=".52" stopColor="#1C69FF" />
        <stop offset="1" stopColor="#F0DCD6" />
      </linearGradient>
    </defs>
    <path fill="url(#gemini-logo-fill)" d="M12 0c.6 6.4 5.6 11.4 12 12-6.4.6-11.4 5.6-12 12-.6-6.4-5.6-11.4-12-12C6.4 11.4 11.4 6.4 12 0z" />
  </svg>
);

export const providerLogos: Record<string, Logo> = {
  openai: OpenAiLogo,
  anthropic: AnthropicLogo,
  gemini: GeminiLogo,
};
