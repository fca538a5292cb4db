// The first page of the onboarding: the greeting and the one way of use, "Use Locally Only".

import { ComputerDesktopIcon } from "@heroicons/react/24/outline";
import { DialogBody } from "../../components";
import { OptionCard } from "./OptionCard";

export function WelcomeStep({ onNext }: { onNext: (step: string) => void }) {
  return (
    <DialogBody data-view="WelcomeStep" className="items-center gap-6 text-center">
      <div className="flex flex-col gap-2">
        <h2 className="text-3xl font-bold tracking-tight">Welcome to Tovrin Zaza</h2>
        <p className="text-lg text-muted-foreground">
          The AI-powered chat app designed for developers. Before we get started, let&apos;s set up your experience.
        </p>
      </div>
      <div className="main-gradient w-full rounded-2xl p-1">
        <div className="glass flex flex-col gap-4 rounded-xl p-5 text-left">
          <div className="flex flex-col gap-1">
            <h3 className="text-xl font-semibold">How would you like to proceed?</h3>
            <p className="text-sm text-muted-foreground">Choose one of the following options:</p>
          </div>
          <OptionCard
            icon={<ComputerDesktopIcon aria-hidden="true" />}
            title="Use Locally Only"
            description="All data stays on your device, no account required"
            onClick={() => onNext("local_only")}
          />
        </div>
      </div>
    </DialogBody>
  );
}
