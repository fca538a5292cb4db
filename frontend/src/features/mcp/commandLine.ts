// How a server's launch is shown to the user: the program and its one argument as a command
// line in POSIX shell quoting, so that where the program ends and the argument begins is never
// in doubt (a path with blanks or quotes shows quoted). Nothing runs this text: the back end
// starts the program with the argument list itself, without a shell.

const SAFE_WORD = /^[A-Za-z0-9_@%+=:,./-]+$/;

/** `word` as one shell word: unchanged when it needs no quoting, else in single quotes. */
export function shellQuote(word: string): string {
  if (SAFE_WORD.test(word)) return word;
  return `'${word.replaceAll("'", `'\\''`)}'`;
}

/** The command line of `program` started with `args`. */
export function commandLine(program: string, args: string[]): string {
  return [program, ...args].map(shellQuote).join(" ");
}
