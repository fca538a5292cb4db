// The API-key form: one row per provider, each checked on its own with the provider. After each
// successful check the form reports the texts of all three rows as they stood when that check
// was started (so a row that was never checked travels with it); a refused or failed check
// reports nothing. The form stores nothing itself: its owner (the settings dialog, the
// onboarding) decides what to keep.
//
// Rows start from `initialValues` when the form is shown; later changes of it are not taken up.
// A check's result is dropped when the form is gone by the time it yields.

import { useEffect, useRef, useState } from "react";
import { EMPTY_KEY_RECORD, verifyApiKey, type KeyRecord } from "../../lib/keyChecks";
import { logger } from "../../lib/logger";
import { messageOf, withoutSecret } from "../../lib/providers/contract";
import { settingsStore } from "../../stores/settingsStore";
import { ApiKeyInput, type KeyRowState } from "./ApiKeyInput";
import { apiKeyProviders, type KeyProvider } from "./apiKeyProviders";

export interface ApiKeysFormProps {
  initialValues: KeyRecord;
  onKeysChange: (keys: KeyRecord) => void;
}

type Rows = Record<KeyProvider, KeyRowState>;

function initialRows(values: KeyRecord): Rows {
  const rows = {} as Rows;
  for (const { type } of apiKeyProviders) rows[type] = { key: values[type] ?? "", isValid: null, isVerifying: false };
  return rows;
}

function textsOf(rows: Rows): KeyRecord {
  const out: KeyRecord = { ...EMPTY_KEY_RECORD };
  for (const { type } of apiKeyProviders) out[type] = rows[type].key;
  return out;
}

export function ApiKeysForm({ initialValues, onKeysChange }: ApiKeysFormProps) {
  const [rows, setRows] = useState<Rows>(() => initialRows(initialValues));
  const notice = settingsStore((s) => s.keyStorageNotice);
  // The rows as last rendered, read when a check starts; and whether the form is still shown.
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const shown = useRef(true);
  const report = useRef(onKeysChange);
  report.current = onKeysChange;
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const updateRow = (type: KeyProvider, change: Partial<KeyRowState>) =>
    setRows((r) => ({ ...r, [type]: { ...r[type], ...change } }));

  const edit = (type: KeyProvider, key: string) => updateRow(type, { key, isValid: null });

  const verify = async (type: KeyProvider) => {
    const texts = textsOf(rowsRef.current);
    const key = texts[type];
    updateRow(type, { isVerifying: true, isValid: null });
    let valid: boolean;
    try {
      valid = await verifyApiKey(type, key);
    } catch (e) {
      logger.error(`Error verifying ${type} API key:`, withoutSecret(messageOf(e), key));
      valid = false;
    }
    if (!shown.current) return;
    updateRow(type, { isVerifying: false, isValid: valid });
    if (valid) report.current(texts);
  };

  return (
    <div data-view="ApiKeysForm" className="flex flex-col gap-5">
      {apiKeyProviders.map((provider) => (
        <ApiKeyInput
          key={provider.type}
          provider={provider}
          state={rows[provider.type]}
          onChange={(text) => edit(provider.type, text)}
          onVerify={() => void verify(provider.type)}
        />
      ))}
      {notice && (
        <p role="note" className="text-xs text-amber-600 dark:text-amber-400">
          {notice}
        </p>
      )}
    </div>
  );
}
