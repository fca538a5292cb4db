// The archive page: deleted conversations by date, with restore and search.
export { ArchivePage } from "./ArchivePage";
