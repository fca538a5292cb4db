// The chat's reads of files on disk, through the shell's file-system plug-in:
//   fileExists(path)   plugin:fs|exists         {path} -> boolean
//   readTextFile(path) plugin:fs|read_text_file {path} -> the bytes (a list of byte values or an
//                      ArrayBuffer), decoded here as UTF-8: invalid sequences become U+FFFD and a
//                      leading byte-order mark is dropped.
// Both reject with the shell's error text (a missing file, a path outside the permitted scope).

import { invoke } from "../../lib/backend";

export async function fileExists(path: string): Promise<boolean> {
  return (await invoke<unknown>("plugin:fs|exists", { path })) === true;
}

function bytesOf(reply: unknown): Uint8Array {
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  if (typeof reply === "string") return new TextEncoder().encode(reply);
  throw new Error("The file-system plug-in answered something that is not file content");
}

export async function readTextFile(path: string): Promise<string> {
  const reply = await invoke<unknown>("plugin:fs|read_text_file", { path });
  return new TextDecoder("utf-8").decode(bytesOf(reply));
}
