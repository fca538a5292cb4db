// The sidebar: projects and their chats; the avatars and the project actions the archive shares.
export { Sidebar } from "./Sidebar";
export { ProjectAvatar } from "./ProjectItem";
export { ZazaAvatar } from "./ZazaItem";
export { sidebarActions } from "./sidebarActions";
export { startsExpanded } from "./sidebarRules";
