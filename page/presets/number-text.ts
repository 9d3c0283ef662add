/**
 * The number a number field's text stands for: none for an empty text (a number field reports
 * half-typed input such as a lone "-" as empty too), else its leading decimal number.
 */
export function numberFromText(text: string): number | null {
  if (text === "") return null;
  const value = Number.parseFloat(text);
  return Number.isNaN(value) ? null : value;
}
