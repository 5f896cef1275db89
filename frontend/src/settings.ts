// The settings the front end acts on. The core stores values as text without checking them,
// so every reader here turns an unknown or missing value into the default.

import type { AppSettingsMap } from "./types";

export const KEY_LANGUAGE = "pellumoLanguage";
export const KEY_THEME = "pellumoTheme";
export const KEY_SHOW_TASK_COUNT = "pellumoShowTaskCount";
export const KEY_SHOW_COMPLETED = "pellumoShowCompletedTasks";
export const KEY_CLOSE_BEHAVIOR = "pellumoCloseButtonBehavior";
export const KEY_LAUNCH_MINIMIZED = "pellumoLaunchMinimizedOnStart";

export type Language = "zh" | "en";
export type Theme = "light" | "dark" | "system";
export type CloseBehavior = "exit" | "minimizeToTray";

export interface UiSettings {
  language: Language;
  theme: Theme;
  showTaskCount: boolean;
  showCompleted: boolean;
  closeBehavior: CloseBehavior;
  launchMinimized: boolean;
}

export function languageOf(settings: AppSettingsMap): Language {
  return settings[KEY_LANGUAGE] === "zh" ? "zh" : "en";
}

function flag(value: string | undefined, fallback: boolean): boolean {
  if (value === "true") return true;
  if (value === "false") return false;
  return fallback;
}

export function readUiSettings(settings: AppSettingsMap): UiSettings {
  const theme = settings[KEY_THEME];
  return {
    language: languageOf(settings),
    theme: theme === "light" || theme === "dark" ? theme : "system",
    showTaskCount: flag(settings[KEY_SHOW_TASK_COUNT], true),
    showCompleted: flag(settings[KEY_SHOW_COMPLETED], true),
    closeBehavior: settings[KEY_CLOSE_BEHAVIOR] === "exit" ? "exit" : "minimizeToTray",
    launchMinimized: flag(settings[KEY_LAUNCH_MINIMIZED], false),
  };
}

export function flagText(on: boolean): string {
  return on ? "true" : "false";
}
