export const spaced = "é";
