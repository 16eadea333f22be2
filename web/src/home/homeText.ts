// The home screen's words for the time of day, the countdown to a match and today's date.

export function greeting(hour: number): string {
  if (hour < 5) return "Boa madrugada";
  if (hour < 12) return "Bom dia";
  if (hour < 18) return "Boa tarde";
  return "Boa noite";
}

/** The countdown to a start: minutes to the nearest minute, then whole hours and the remaining minutes. */
export function startsIn(time: string | number, now: number = Date.now()): string {
  const start = typeof time === "number" ? time : Date.parse(time);
  if (!Number.isFinite(start)) return "";
  const minutes = Math.round((start - now) / 60000);
  if (minutes <= 0) return "começou";
  if (minutes < 60) return `começa em ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return `começa em ${hours} h${rest !== 0 ? ` ${rest} min` : ""}`;
}

const TODAY = new Intl.DateTimeFormat("pt-BR", { weekday: "long", day: "numeric", month: "long" });

/** "Quarta-feira, 16 de dezembro": long weekday, day and long month, the first letter in upper case. */
export function todayText(now: Date = new Date()): string {
  const text = TODAY.format(now);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** How many of the times fall on the same local day as now. */
export function countToday(times: readonly string[], now: Date = new Date()): number {
  return times.filter((t) => {
    const d = new Date(t);
    return (
      !Number.isNaN(d.getTime()) &&
      d.getFullYear() === now.getFullYear() &&
      d.getMonth() === now.getMonth() &&
      d.getDate() === now.getDate()
    );
  }).length;
}

/** The first word of a display name, for the greeting. */
export function firstName(name: string): string {
  return name.trim().split(/\s+/)[0] ?? "";
}
