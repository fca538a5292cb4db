// The colour of a project's or chat's avatar, chosen from its name.
//
// hash = 0; for each UTF-16 code unit c: hash = c + ((hash << 5) - hash), where the shift takes
// hash as a signed 32-bit integer and gives a signed 32-bit result (JavaScript's `<<` does
// exactly that), while the subtraction and addition are exact doubles, so hash may leave the
// 32-bit range. The gradient is AVATAR_GRADIENTS[|hash| mod 6]. "" gives index 0, "Personal"
// 507808352 (index 2), "Untitled" 77694213 (index 3).

/** The six gradients, towards the bottom right, from the first colour to the second (shade 500). */
export const AVATAR_GRADIENTS = [
  "bg-gradient-to-br from-indigo-500 to-purple-500",
  "bg-gradient-to-br from-blue-500 to-cyan-500",
  "bg-gradient-to-br from-emerald-500 to-green-500",
  "bg-gradient-to-br from-orange-500 to-amber-500",
  "bg-gradient-to-br from-pink-500 to-rose-500",
  "bg-gradient-to-br from-violet-500 to-fuchsia-500",
] as const;

/** The name's hash (see the header). */
export function nameHash(name: string): number {
  let hash = 0;
  for (let i = 0; i < name.length; i++) hash = name.charCodeAt(i) + ((hash << 5) - hash);
  return hash;
}

/** The index of the name's gradient in AVATAR_GRADIENTS. */
export function avatarGradientIndex(name: string): number {
  return Math.abs(nameHash(name)) % AVATAR_GRADIENTS.length;
}

/** The class list of the name's avatar gradient. */
export function avatarGradient(name: string): string {
  return AVATAR_GRADIENTS[avatarGradientIndex(name)];
}
