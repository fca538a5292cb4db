// The interface kit: every view is drawn from these.
export { joinClassNames, type ClassValue } from "./joinClassNames";
export { avatarGradient, avatarGradientIndex, nameHash, AVATAR_GRADIENTS } from "./avatarGradient";
export { baseName } from "./baseName";
export { applyThemeClass, isDarkTheme, useThemeClass } from "./theme";
export { Button, buttonVariants, type ButtonProps } from "./Button";
export { Input } from "./Input";
export { Label } from "./Label";
export { Badge, badgeVariants, type BadgeProps } from "./Badge";
export { Card, CardDescription, CardHeader, CardTitle } from "./Card";
export { Dialog, DialogBody, DialogClose, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogOverlay, DialogPortal, DialogTitle } from "./Dialog";
export { ManageDialog, ManageDialogRow, type ManageDialogProps, type ManageDialogRowProps } from "./ManageDialog";
export { Modal, ModalBody, ModalDescription, ModalHeader, ModalTitle } from "./Modal";
export { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from "./ContextMenu";
export { EmptyConversation } from "./EmptyConversation";
export { ThemeToggle } from "./ThemeToggle";
export { providerLogos } from "./providerLogos";
export { AppToaster } from "./AppToaster";
// One module per function: the whole of lodash would ride along with the first screen.
export { default as debounce } from "lodash/debounce";
export { default as throttle } from "lodash/throttle";
export { appLogo } from "./appLogo";
export { Collapse } from "./Collapse";
export { FIRST_ITEMS, ROW_KEY_ATTRIBUTE, useWindowedList } from "./windowedList";
