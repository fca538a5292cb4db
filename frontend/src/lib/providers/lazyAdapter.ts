// An adapter whose provider library loads on first use. The OpenAI and Anthropic client
// libraries are large and no part of the first screen, so the page fetches each one when a
// turn or a key check first needs it; until then the adapter holds only its key and model.
//
// The stand-in keeps the adapter contract: construction makes no call; the key check never
// fails (a library that cannot be loaded reads as a refused key); a stream whose library
// cannot be loaded ends through onError and an "error" event, as any other failed stream.
// Script thread only.

import { logger } from "../logger";
import { messageOf, type AIProvider, type OnCompletion, type OnError, type OnEvent, type ProviderWord, type ZazaRequest } from "./contract";

export type AdapterLoader = (apiKey: string, defaultModel: string) => Promise<AIProvider>;

export class LazyAdapter implements AIProvider {
  readonly id: ProviderWord;
  readonly apiKey: string;
  readonly defaultModel: string;
  private readonly load: AdapterLoader;
  private adapter: Promise<AIProvider> | null = null;

  constructor(id: ProviderWord, apiKey: string, defaultModel: string, load: AdapterLoader) {
    this.id = id;
    this.apiKey = apiKey;
    this.defaultModel = defaultModel;
    this.load = load;
  }

  /** The real adapter, loaded once; a failed load is tried again on the next call. */
  private real(): Promise<AIProvider> {
    if (!this.adapter) {
      this.adapter = this.load(this.apiKey, this.defaultModel).catch((e: unknown) => {
        this.adapter = null;
        throw new Error(`The ${this.id} provider library could not be loaded: ${messageOf(e)}`);
      });
    }
    return this.adapter;
  }

  async validateApiKey(apiKey: string): Promise<boolean> {
    let adapter: AIProvider;
    try {
      adapter = await this.real();
    } catch (e) {
      logger.error(`Error validating ${this.id} API key:`, messageOf(e));
      return false;
    }
    return adapter.validateApiKey(apiKey);
  }

  async sendMessageStream(request: ZazaRequest, onEvent: OnEvent, onCompletion: OnCompletion, onError: OnError): Promise<void> {
    let adapter: AIProvider;
    try {
      adapter = await this.real();
    } catch (e) {
      const error = e instanceof Error ? e : new Error(messageOf(e));
      logger.error(`Error in ${this.id} sendMessageStream:`, error.message);
      onError(error);
      onEvent({ type: "error", responseId: request.responseMessageId, error });
      return;
    }
    return adapter.sendMessageStream(request, onEvent, onCompletion, onError);
  }
}
