// PLACEHOLDER: the sidebar of projects and chats. For now it shows the application's name.

export function Sidebar() {
  return (
    <aside data-view="Sidebar" className="glass left-sidebar flex w-72 flex-col p-4">
      <h1 className="text-lg font-semibold">Tovrin Zaza</h1>
    </aside>
  );
}
