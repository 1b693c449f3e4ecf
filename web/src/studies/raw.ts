// Reading a study's answer as parsed by the page's raw JSON parser, which
// keeps each number's source text.

import { isRawObject, RawNumber, type RawObject, type RawValue } from "../raw_json";

export type Raw = RawValue;
export const isObject = isRawObject;

export function member(v: Raw | undefined, key: string): Raw | undefined {
  return isRawObject(v) && Object.prototype.hasOwnProperty.call(v, key) ? (v as RawObject)[key] : undefined;
}

export function listOf(v: Raw | undefined): Raw[] {
  return Array.isArray(v) ? v : [];
}

// A number's value; null for anything else (a stopped run's null).
export function numberOf(v: Raw | undefined): number | null {
  return v instanceof RawNumber ? v.value : null;
}

// A number's text as the studio wrote it; "" for anything else.
export function numberText(v: Raw | undefined): string {
  return v instanceof RawNumber ? v.text : "";
}

export function textOf(v: Raw | undefined): string {
  return typeof v === "string" ? v : "";
}
