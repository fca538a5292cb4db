// The part of node-sqlite3-wasm's interface the test back end uses (the package ships no types).
declare module "node-sqlite3-wasm" {
  export class Database {
    constructor(filename?: string, options?: { fileMustExist?: boolean; readOnly?: boolean });
    readonly isOpen: boolean;
    readonly inTransaction: boolean;
    exec(sql: string): void;
    all(sql: string, values?: unknown[] | Record<string, unknown>): Array<Record<string, unknown>>;
    close(): void;
  }
  const sqlite: { Database: typeof Database };
  export default sqlite;
}
