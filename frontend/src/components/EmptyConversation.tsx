import { ChatBubbleLeftRightIcon } from "@heroicons/react/24/outline";
import { Card, CardDescription, CardHeader, CardTitle } from "./Card";

/** The card a thread without messages shows. */
export function EmptyConversation() {
  return (
    <div className="flex flex-1 items-center justify-center p-4">
      <Card className="w-full max-w-sm text-center shadow-lg md:max-w-md">
        <CardHeader className="justify-items-center">
          <ChatBubbleLeftRightIcon className="size-12 text-primary sm:size-16 lg:size-24" aria-hidden="true" />
          <CardTitle className="text-xl">What are you up to?</CardTitle>
          <CardDescription>Send your first message to start the conversation.</CardDescription>
        </CardHeader>
      </Card>
    </div>
  );
}
