// One row of the API-key form: the provider's logo and label with the row's mark ("Valid" or
// "Invalid"), the masked key input with its "Verify Key" button, and the help line with the
// "Get key" link to the provider's key page.

import { CheckCircleIcon, ExclamationCircleIcon } from "@heroicons/react/24/solid";
import { Loader2 } from "lucide-react";
import { Button, Input, Label, joinClassNames, providerLogos } from "../../components";
import type { ApiKeyProvider } from "./apiKeyProviders";

/** A row's state: its text, the result of its last check since the last edit, and whether one runs. */
export interface KeyRowState {
  key: string;
  /** null: not checked since the last edit; true: accepted; false: refused or failed. */
  isValid: boolean | null;
  isVerifying: boolean;
}

export interface ApiKeyInputProps {
  provider: ApiKeyProvider;
  state: KeyRowState;
  onChange: (key: string) => void;
  onVerify: () => void;
}

export function ApiKeyInput({ provider, state, onChange, onVerify }: ApiKeyInputProps) {
  const Logo = providerLogos[provider.type];
  const inputId = `${provider.type}-key`;
  const { key, isValid, isVerifying } = state;
  return (
    <div data-key-row={provider.type} className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <div className="flex items-center gap-2">
          <span role="img" aria-label={`${provider.name} icon`} className="inline-flex size-5 shrink-0 [&>*]:size-5">
            {Logo && <Logo className="size-5" />}
          </span>
          <Label htmlFor={inputId}>{provider.name}</Label>
        </div>
        {isValid === true && (
          <span data-key-mark="valid" className="flex items-center gap-1 text-sm text-green-600 dark:text-green-500">
            <CheckCircleIcon className="size-4" aria-hidden="true" />
            Valid
          </span>
        )}
        {isValid === false && (
          <span data-key-mark="invalid" className="flex items-center gap-1 text-sm text-red-600 dark:text-red-500">
            <ExclamationCircleIcon className="size-4" aria-hidden="true" />
            Invalid
          </span>
        )}
      </div>
      <div className="flex items-center gap-2">
        <Input
          id={inputId}
          type="password"
          autoComplete="off"
          spellCheck={false}
          placeholder={`Enter your ${provider.name}`}
          value={key}
          onChange={(e) => onChange(e.target.value)}
          aria-invalid={isValid === false ? true : undefined}
          className={joinClassNames(
            isValid === true && "border-green-500 focus-visible:ring-green-500",
            isValid === false && "border-red-500 focus-visible:ring-red-500",
          )}
        />
        <Button variant="secondary" disabled={key.trim() === "" || isVerifying} onClick={onVerify}>
          {isVerifying ? (
            <>
              <Loader2 className="size-4 animate-spin" aria-hidden="true" />
              Verifying
            </>
          ) : (
            "Verify Key"
          )}
        </Button>
      </div>
      <p className="text-xs text-muted-foreground">
        {provider.helpText}
        {provider.helpLink && (
          <>
            {" "}
            <a href={provider.helpLink} target="_blank" rel="noopener noreferrer" className="underline underline-offset-2 hover:text-foreground">
              Get key
            </a>
          </>
        )}
      </p>
    </div>
  );
}
