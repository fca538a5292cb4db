// A provider's logo at 20 by 20 pixels; nothing for a provider without one.

import { joinClassNames, providerLogos } from "../../components";

export function ProviderLogo({ provider, cls }: { provider: string; cls?: string }) {
  const Logo = Object.prototype.hasOwnProperty.call(providerLogos, provider) ? providerLogos[provider] : undefined;
  if (!Logo) return null;
  return (
    <span role="img" aria-label={provider} className={joinClassNames("inline-flex size-5 shrink-0 items-center justify-center", cls)}>
      <Logo className="size-5" />
    </span>
  );
}
