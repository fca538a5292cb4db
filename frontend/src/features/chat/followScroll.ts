// How the message pane follows new content, and how it notices that the user has scrolled away.
//
// The pane scrolls to the bottom when the thread changes (and when it is first shown), and when
// a message arrives or the last one grows while the user has not scrolled away. Once the user
// scrolls up the pane stays still and offers "Scroll to bottom", which follows the content again.
//
// The pane's scroll events are handled at most once per `SCROLL_THROTTLE_MS` (the first and the
// last of a burst): the pane is at its bottom when less than `BOTTOM_SLACK_PX` remain below, and
// the user has scrolled away when it is not. That handler sets the user away, but takes them
// back only when their own last move brought the pane down to its bottom: a wheel turned up may
// move the pane by a few pixels at first (WebKit animates it, a touchpad moves it little), and
// finding the pane still within the slack then is no sign that the user came back. A batch of a
// streaming reply can land between the user's scroll and the throttled handler, though, and it
// must not undo that scroll: so the user's intent is taken at once, unthrottled, from the input
// that moves the pane up (a wheel turned up, a key that scrolls up) and from any scroll event that
// finds the pane higher than the last one did while it is not at its bottom (a dragged scroll bar,
// a touch). The pane's own scrolling only ever goes down to the bottom, and is recorded as its
// own, so it never reads as the user's. Content that grows by itself (a code block highlighted
// late, older messages drawn above) keeps a pane that is following at its bottom.
//
// Script thread only.

import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { throttle } from "../../components";

/** Scroll events of the pane are handled at most once per this many milliseconds. */
export const SCROLL_THROTTLE_MS = 200;
/** The pane counts as at its bottom when less than this many pixels remain below. */
export const BOTTOM_SLACK_PX = 10;

/** Keys that scroll a box up when it (or the page around it) has the focus. */
const UP_KEYS = new Set(["ArrowUp", "PageUp", "Home"]);

export function atBottom(pane: HTMLElement): boolean {
  return Math.abs(gapBelow(pane)) < BOTTOM_SLACK_PX;
}

/** How many pixels of the pane's content lie below its view. */
function gapBelow(pane: HTMLElement): number {
  return pane.scrollHeight - pane.scrollTop - pane.clientHeight;
}

export interface FollowScroll {
  paneRef: RefObject<HTMLDivElement>;
  messagesEndRef: RefObject<HTMLDivElement>;
  userHasScrolled: boolean;
  scrollToBottom: () => void;
}

/**
 * The pane's scroll state for the thread `threadId` whose list (or last message) changing is told
 * by `messages` and `lastContent`. Attach `paneRef` to the scrolling pane and `messagesEndRef` to
 * the end marker; the pane's scroll, wheel and key events are listened to here.
 */
export function useFollowScroll(threadId: string, count: number, lastContent: string | undefined): FollowScroll {
  const paneRef = useRef<HTMLDivElement>(null);
  const messagesEndRef = useRef<HTMLDivElement>(null);
  const [userHasScrolled, setUserHasScrolled] = useState(false);
  // The user's choice as soon as it is made, for the follow rule to read before React has drawn it.
  const away = useRef(false);
  const isAtBottom = useRef(true);
  // The pane's place at the last scroll event (or the last move of its own): where it is from its
  // top and how far it is from its bottom.
  const lastTop = useRef(0);
  const lastGap = useRef(0);
  // Whether the user's last move took the pane down towards its bottom.
  const cameDown = useRef(false);
  const seen = useRef<{ count: number; lastContent: string | undefined }>({ count: 0, lastContent: undefined });

  const setAway = useCallback((value: boolean) => {
    away.current = value;
    setUserHasScrolled(value);
  }, []);

  // The pane is put at its bottom before the end marker is asked to scroll into view smoothly,
  // so the smooth request finds nothing left to animate. Asked the other way round, WebKit keeps
  // the smooth animation running after the instant move, and a wheel turned up while it runs is
  // carried back to the bottom by it, which would undo the user's scroll.
  const scrollToBottom = useCallback(() => {
    const pane = paneRef.current;
    if (pane) {
      pane.scrollTop = pane.scrollHeight;
      lastTop.current = pane.scrollTop;
      lastGap.current = gapBelow(pane);
    }
    cameDown.current = false;
    messagesEndRef.current?.scrollIntoView?.({ behavior: "smooth" });
    setAway(false);
  }, [setAway]);

  useEffect(() => {
    scrollToBottom();
  }, [threadId, scrollToBottom]);

  // Content that grows without a change of the list (a code block highlighted once its
  // highlighter has loaded, older messages drawn above) keeps a pane at its bottom there.
  const hasList = count > 0;
  useEffect(() => {
    const list = messagesEndRef.current?.parentElement;
    if (!list || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const pane = paneRef.current;
      if (!pane) return;
      if (!away.current && !atBottom(pane)) {
        pane.scrollTop = pane.scrollHeight;
        lastTop.current = pane.scrollTop;
      }
      lastGap.current = gapBelow(pane);
    });
    observer.observe(list);
    return () => observer.disconnect();
  }, [threadId, hasList]);

  useEffect(() => {
    const grew = count > seen.current.count || lastContent !== seen.current.lastContent;
    if (grew && !away.current) scrollToBottom();
    seen.current = { count, lastContent };
  }, [count, lastContent, scrollToBottom]);

  const throttled = useMemo(
    () =>
      throttle(
        () => {
          const pane = paneRef.current;
          if (!pane) return;
          isAtBottom.current = atBottom(pane);
          if (!isAtBottom.current) setAway(true);
          else if (cameDown.current && away.current) setAway(false);
        },
        SCROLL_THROTTLE_MS,
        { leading: true, trailing: true },
      ),
    [setAway],
  );

  useEffect(() => {
    const pane = paneRef.current;
    if (!pane) return;
    // The user moving the pane up: taken at once, whatever the throttle is waiting for.
    const leaveIfUp = () => {
      if (pane.scrollTop <= 0) return;
      cameDown.current = false;
      if (!away.current) setAway(true);
    };
    const onScroll = () => {
      const top = pane.scrollTop;
      const gap = gapBelow(pane);
      if (top < lastTop.current) {
        cameDown.current = false;
        if (top < lastTop.current - 1 && !atBottom(pane) && !away.current) setAway(true);
      } else if (top > lastTop.current && gap < lastGap.current) {
        // Lower and nearer the bottom: older messages put in front keep the distance instead.
        cameDown.current = true;
      }
      lastTop.current = top;
      lastGap.current = gap;
      throttled();
    };
    const onWheel = (e: WheelEvent) => {
      if (e.deltaY < 0 && !innerBoxScrollsUp(e.target, pane)) leaveIfUp();
    };
    const onKey = (e: KeyboardEvent) => {
      if (UP_KEYS.has(e.key) && !isTextField(e.target)) leaveIfUp();
    };
    pane.addEventListener("scroll", onScroll, { passive: true });
    pane.addEventListener("wheel", onWheel, { passive: true });
    pane.addEventListener("keydown", onKey);
    return () => {
      pane.removeEventListener("scroll", onScroll);
      pane.removeEventListener("wheel", onWheel);
      pane.removeEventListener("keydown", onKey);
      throttled.cancel();
    };
  }, [throttled, setAway]);

  return { paneRef, messagesEndRef, userHasScrolled, scrollToBottom };
}

/** Whether a box inside `pane`, around `target`, takes a wheel turned up (it can still scroll up itself). */
function innerBoxScrollsUp(target: EventTarget | null, pane: HTMLElement): boolean {
  for (let e = target instanceof Element ? target : null; e && e !== pane; e = e.parentElement) {
    if (e.scrollTop > 0 && e.scrollHeight > e.clientHeight && /(auto|scroll)/.test(getComputedStyle(e).overflowY)) return true;
  }
  return false;
}

/** Whether key presses in `target` move a caret rather than the pane. */
function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target.tagName === "INPUT" || target.tagName === "TEXTAREA");
}
