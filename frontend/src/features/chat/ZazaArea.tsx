// PLACEHOLDER: the chat area, which shows the active chat. For now it only fills its cell.

export function ZazaArea() {
  return <main data-view="ZazaArea" className="flex h-full min-w-0 flex-col overflow-hidden" />;
}
