// The in-app log's entry levels, shared by the logger (which writes entries) and the log store
// (which keeps them).

export type LogLevel = "debug" | "error";
