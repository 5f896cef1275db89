// Interface texts in English and Simplified Chinese. The English table defines the keys; the
// Chinese table must have exactly the same keys and the same {placeholders}.

import type { Language } from "./settings";
import { NOT_CONNECTED } from "./native";

export const en = {
  "app.name": "Ardun",
  "app.tagline": "Your Google Tasks, on your computer",

  "bridge.title": "Not connected to the native core",
  "bridge.body": "This page runs outside the Ardun desktop window, so it cannot reach your tasks. Open Ardun from the application menu or the tray.",
  "loading": "Loading…",
  "start.retry": "Try again",

  "signin.title": "Sign in with Google",
  "signin.body": "Ardun keeps your Google Tasks in a local cache. Sign in through your browser to connect your account.",
  "signin.button": "Sign in with Google",
  "signin.again": "Sign in again",
  "signin.waiting": "Finish signing in in your browser. This window updates when Google sends you back.",
  "signin.notConfigured": "No OAuth client is configured yet. Enter the client ID and client secret of your Google OAuth client (type: desktop app).",
  "signin.client.title": "OAuth client",
  "signin.client.toggle": "Use my own OAuth client",
  "signin.client.id": "Client ID",
  "signin.client.secret": "Client secret",
  "signin.client.save": "Save and sign in",
  "signin.client.saved": "OAuth client saved.",
  "signin.help.title": "How do I get one?",
  "signin.help.1": "In the Google Cloud console, create a project or pick one of yours.",
  "signin.help.2": "Under APIs & Services → Library, enable the Google Tasks API and the Google Calendar API.",
  "signin.help.3": "Under OAuth consent screen, choose External, leave the app in Testing and add your own Google account as a test user.",
  "signin.help.4": "Under Credentials, create an OAuth client ID of the type Desktop app.",
  "signin.help.5": "Enter its client ID and client secret here and choose Save and sign in.",
  "signin.help.expect": "Google then warns that it has not verified the app: choose Continue. While the project stays in Testing, Google ends the sign-in after 7 days, and you sign in again.",
  "signin.help.readme": "The same steps are in the README, section \"Your own Google OAuth client\".",
  "signin.help.console": "Open the Google Cloud console",

  "proxy.title": "Network proxy",
  "proxy.mode.system": "Use the system settings",
  "proxy.mode.none": "No proxy",
  "proxy.mode.custom": "Custom HTTP proxy",
  "proxy.url": "Proxy address",
  "proxy.urlPlaceholder": "http://127.0.0.1:7890",
  "proxy.save": "Save proxy setting",
  "proxy.saved": "Proxy setting saved.",

  "nav.lists": "Task lists",
  "nav.queue": "Sync queue",
  "nav.settings": "Settings",
  "nav.home": "Tasks",
  "nav.noLists": "No task lists yet. Sync to fetch your lists from Google.",
  "nav.menu": "Task lists",
  "nav.calendar": "Calendar",
  "nav.quickAdd": "Quick add",
  "quickAdd.title": "Quick add",
  "quickAdd.label": "New task",
  "quickAdd.placeholder": "What needs doing?",
  "quickAdd.list": "List",
  "quickAdd.signedOut": "Sign in to Google in the main window first.",
  "calendar.title": "Calendar",
  "calendar.prev": "Previous month",
  "calendar.next": "Next month",
  "calendar.today": "This month",
  "calendar.calendars": "Calendars",
  "calendar.noCalendars": "This Google account has no calendars.",
  "calendar.noneChosen": "No calendar is chosen. Tick one to see its events.",
  "calendar.noEvents": "No events this month.",
  "calendar.loading": "Loading the calendar…",
  "calendar.retry": "Try again",
  "calendar.offline": "Google Calendar cannot be reached. The calendar is not kept on this computer: check the network connection and try again.",
  "calendar.allDay": "All day",
  "calendar.more": "+{count} more",
  "calendar.editTitle": "Edit event",
  "calendar.eventTitle": "Title",
  "calendar.description": "Description",
  "calendar.date": "Date",
  "calendar.time": "Start time",
  "calendar.delete": "Delete event",
  "calendar.confirmDelete": "Delete the event \"{title}\" from Google Calendar? This cannot be undone.",
  "calendar.badDate": "Enter a date.",
  "calendar.badTime": "Enter a start time, or choose All day.",
  "calendar.untitled": "(no title)",
  "calendar.weekdays": "Mon,Tue,Wed,Thu,Fri,Sat,Sun",

  "window.close": "Close",

  "sync.button": "Sync",
  "sync.running": "Syncing…",
  "sync.pending": "{count} waiting to sync",
  "sync.allSynced": "All changes synced",
  "sync.never": "Not synced yet",
  "sync.last": "Last sync {time}",
  "sync.offline": "Offline: changes are kept on this computer and sent when the network returns.",
  "sync.status.ok": "Sync complete",
  "sync.status.partial": "Saved locally, waiting for Google",
  "sync.status.auth_required": "Sign-in expired",
  "sync.status.forbidden": "Permission denied",
  "sync.status.not_found": "Not found on Google",
  "sync.status.offline": "Offline",
  "sync.status.error": "Sync failed",
  "sync.offlinePending": "Offline · {count} waiting for the network",
  "sync.retry": "Try again",
  "sync.fetching": "Fetching your task lists from Google…",
  "sync.firstOffline": "Offline: your task lists are fetched from Google when the network returns.",
  "sync.reconciliation": "{count} changes need checking and are not resent",
  "sync.quarantined": "{count} changes from an older version are set aside",

  "tasks.new": "New task",
  "tasks.empty": "No open tasks in this list.",
  "tasks.completed": "Completed ({count})",
  "tasks.noList": "Choose a task list.",
  "tasks.complete": "Mark \"{title}\" complete",
  "tasks.reopen": "Mark \"{title}\" not complete",
  "tasks.addSubtask": "Add a subtask to \"{title}\"",
  "tasks.edit": "Edit \"{title}\"",
  "tasks.delete": "Delete",
  "tasks.deleteNamed": "Delete \"{title}\"",
  "tasks.moveUp": "Move \"{title}\" up",
  "tasks.moveDown": "Move \"{title}\" down",
  "tasks.indent": "Make \"{title}\" a subtask",
  "tasks.outdent": "Move \"{title}\" out of its parent task",
  "tasks.due.today": "Today",
  "tasks.due.overdue": "Overdue · {date}",
  "tasks.notSynced": "Not on Google yet",
  "tasks.confirmDelete": "Delete \"{title}\"? Its subtasks are deleted too.",
  "tasks.untitled": "(untitled)",

  "editor.createTitle": "New task",
  "editor.createSubtaskTitle": "New subtask of \"{parent}\"",
  "editor.editTitle": "Edit task",
  "editor.title": "Title",
  "editor.notes": "Notes",
  "editor.due": "Due date",
  "editor.clearDue": "No due date",
  "editor.save": "Save",
  "editor.cancel": "Cancel",
  "editor.kept": "The account changed before this was saved. Your input is kept: check the account and save again.",

  "queue.title": "Sync queue",
  "queue.refresh": "Refresh",
  "queue.counts": "Waiting {waiting} · Syncing {syncing} · Failed {failed} · To check {reconciliation} · Done {completed}",
  "queue.empty": "Nothing is queued.",
  "queue.attempts": "Attempts: {count}",
  "queue.op.create_task": "Create",
  "queue.op.update_task": "Update",
  "queue.op.move_task": "Move",
  "queue.op.delete_task": "Delete",
  "queue.status.waiting": "Waiting",
  "queue.status.syncing": "Syncing",
  "queue.status.completed": "Done",
  "queue.status.failed": "Failed",
  "queue.status.reconciliation": "To check",

  "settings.title": "Settings",
  "settings.appearance": "Appearance",
  "settings.language": "Language",
  "settings.theme": "Theme",
  "settings.theme.system": "Follow the system",
  "settings.theme.light": "Light",
  "settings.theme.dark": "Dark",
  "settings.showTaskCount": "Show the number of open tasks next to each list",
  "settings.showCompleted": "Show completed tasks",
  "settings.window": "Window",
  "settings.closeBehavior": "The close button",
  "settings.close.minimizeToTray": "Hides Ardun to the tray",
  "settings.close.exit": "Quits Ardun",
  "settings.launchMinimized": "Start minimised to the tray",
  "settings.quit": "Quit Ardun",
  "settings.archive": "Archive clean-up",
  "settings.archive.body": "Removes completed tasks from this computer. They stay on Google.",
  "settings.archive.7": "Remove those older than 7 days",
  "settings.archive.30": "Remove those older than 30 days",
  "settings.archive.confirm": "Remove completed tasks older than {days} days from this computer?",
  "settings.archive.done": "Removed {count} completed tasks.",
  "settings.account": "Google account",
  "settings.account.signedInAs": "Signed in as {name}",
  "settings.account.signOut": "Sign out",
  "settings.account.confirmSignOut": "Sign out of Google on this computer? Changes that are not synced yet stay in the local queue.",
  "settings.connection": "Connection",

  "lang.zh": "中文",
  "lang.en": "English",

  "err.accountChanged": "The Google account changed. The view has been reloaded.",
  "err.googleNotConnected": "No Google account is connected.",
  "err.network": "The network is unavailable.",
  "err.secureStorage": "The system's secure credential store is unavailable.",
  "err.internal": "Something went wrong inside Ardun.",
  "err.windowForbidden": "This window may not do that.",
  "err.noBridge": "Not connected to the native core.",
  "err.emptyTitle": "Enter a title.",
  "err.taskNotCached": "This task is no longer in the local cache. The view has been reloaded.",
  "err.remoteUncertain": "Some changes need checking and are kept without being resent.",
  "err.notConfirmed": "Google has not confirmed this change yet. It is kept on this computer; sync again later.",
  "err.unknown": "Something went wrong.",
  "err.offline": "Google cannot be reached. Check the network connection; your changes stay on this computer.",
  "err.authRequired": "Your Google sign-in has expired. Sign in again.",
  "err.forbidden": "Google refused access to your tasks. Sign in again and allow Ardun to use Google Tasks.",
  "err.notFound": "The task or list is no longer on Google. The copy on this computer is kept.",
  "err.rateLimited": "Google asks Ardun to slow down (HTTP 429). Try again in a minute.",
  "err.googleServer": "Google could not answer (HTTP {status}). Your changes are kept; try again later.",
  "err.googleHttp": "Google refused the request (HTTP {status}).",
  "err.clientIdEmpty": "Enter the client ID.",
  "err.clientIdFormat": "This does not look like the client ID of a desktop app (it ends in .apps.googleusercontent.com).",
  "err.clientSecretEmpty": "Enter the client secret.",
  "err.clientMissing": "No OAuth client is configured yet. Enter your client ID and client secret.",
  "err.proxyUrlMissing": "Enter the proxy address, for example http://127.0.0.1:7890.",
  "err.proxyUrlInvalid": "This proxy address is not valid. Example: http://127.0.0.1:7890",
  "err.proxyMode": "Choose a proxy mode.",
  "err.signInRefused": "The Google sign-in was cancelled or refused. Try again.",
  "err.signInTimeout": "The sign-in took too long. Try again and finish it in your browser.",
  "err.signInFailed": "The sign-in could not be completed. Try again.",
  "err.details": "Details",
  "err.dismiss": "Dismiss",

  // ---- analytics consent and the Ardun account ----
  "consent.title": "Usage analytics",
  "consent.body": "With your consent Ardun sends anonymous usage events: which screens are opened, counts in rough ranges, versions and active time. Never task titles, notes, list names or search text.",
  "consent.switch": "Send anonymous usage analytics",
  "consent.on": "Analytics is on.",
  "consent.off": "Analytics is off. Nothing is collected or sent.",
  "consent.loading": "Reading the analytics setting…",
  "consent.senderFailed": "The analytics sender could not start; events are dropped.",
  "consent.privacy": "Privacy policy",
  "consent.retry": "Try again",
  "consent.err.save": "The analytics setting could not be saved.",
  "consent.err.unavailable": "Analytics is unavailable right now.",
  "consent.err.sender": "Analytics is on, but its sender could not start.",
  "consent.err.close": "The analytics sender could not be closed. Try again.",
  "consent.err.openFailed": "The privacy page could not be opened in your browser.",
  "account.title": "Ardun account",
  "account.body": "Your Ardun account is linked to your Google sign-in. Ardun uses it for feedback and its start-up report.",
  "account.verified": "Connected to your Ardun account.",
  "account.email": "E-mail: {email}",
  "account.loading": "Checking your Ardun account…",
  "account.failed": "Your Ardun account could not be verified.",
  "account.reauth": "Your Ardun account needs you to sign in again.",
  "account.notConnected": "Not connected. Your Ardun account connects when you sign in with Google.",
  "account.notConfigured": "The Ardun account service is not set up in this build.",
  "account.unknown": "The state of your Ardun account is not settled yet.",
  "account.signedOut": "You signed out of your Ardun account. It connects again the next time you sign in with Google.",
  "account.signedOutLocal": "You signed out on this computer; the service could not confirm that the session ended. It connects again the next time you sign in with Google.",
  "account.signOut": "Sign out of the Ardun account",
  "account.signInAgain": "Sign in again",
  "account.retry": "Try again",
  "account.err.unavailable": "The Ardun account cannot be read right now.",
  "search.label": "Search this list",
  "search.placeholder": "Search this list",
  "search.none": "No task in this list matches.",
  "filter.label": "Show tasks",
  "filter.all": "All",
  "filter.today": "Due today",
  "filter.tomorrow": "Due tomorrow",
  "filter.past": "Overdue",
} as const;

export type MessageKey = keyof typeof en;
export type Dictionary = Record<MessageKey, string>;

export const zh: Dictionary = {
  "app.name": "Ardun",
  "app.tagline": "把 Google Tasks 留在你自己的电脑上",

  "bridge.title": "未连接到本地核心",
  "bridge.body": "此页面不在 Ardun 桌面窗口中运行，无法读取你的任务。请从应用菜单或托盘打开 Ardun。",
  "loading": "正在加载…",
  "start.retry": "重试",

  "signin.title": "使用 Google 登录",
  "signin.body": "Ardun 会把你的 Google Tasks 保存在本地缓存中。请在浏览器中登录以连接你的账号。",
  "signin.button": "使用 Google 登录",
  "signin.again": "重新登录",
  "signin.waiting": "请在浏览器中完成登录。Google 返回后，此窗口会自动更新。",
  "signin.notConfigured": "尚未配置 OAuth 客户端。请输入你的 Google OAuth 客户端（类型：桌面应用）的 Client ID 和 Client Secret。",
  "signin.client.title": "OAuth 客户端",
  "signin.client.toggle": "使用我自己的 OAuth 客户端",
  "signin.client.id": "Client ID",
  "signin.client.secret": "Client Secret",
  "signin.client.save": "保存并登录",
  "signin.client.saved": "OAuth 客户端已保存。",
  "signin.help.title": "如何获取？",
  "signin.help.1": "在 Google Cloud 控制台中新建一个项目，或选择你已有的项目。",
  "signin.help.2": "在“API 和服务 → 库”中启用 Google Tasks API 和 Google Calendar API。",
  "signin.help.3": "在“OAuth 同意屏幕”中选择“外部”，让应用保持“测试”状态，并把你自己的 Google 账号添加为测试用户。",
  "signin.help.4": "在“凭据”中创建类型为“桌面应用”的 OAuth 客户端 ID。",
  "signin.help.5": "在这里填入它的 Client ID 和 Client Secret，然后选择“保存并登录”。",
  "signin.help.expect": "Google 随后会提示它尚未验证此应用：选择“继续”。项目保持“测试”状态时，Google 会在 7 天后结束登录，届时重新登录即可。",
  "signin.help.readme": "README 的“Your own Google OAuth client”一节有同样的步骤。",
  "signin.help.console": "打开 Google Cloud 控制台",

  "proxy.title": "网络代理",
  "proxy.mode.system": "使用系统设置",
  "proxy.mode.none": "不使用代理",
  "proxy.mode.custom": "自定义 HTTP 代理",
  "proxy.url": "代理地址",
  "proxy.urlPlaceholder": "http://127.0.0.1:7890",
  "proxy.save": "保存代理设置",
  "proxy.saved": "代理设置已保存。",

  "nav.lists": "任务列表",
  "nav.queue": "同步队列",
  "nav.settings": "设置",
  "nav.home": "任务",
  "nav.noLists": "还没有任务列表。同步一次即可从 Google 获取你的列表。",
  "nav.menu": "任务列表",
  "nav.calendar": "日历",
  "nav.quickAdd": "快速添加",
  "quickAdd.title": "快速添加",
  "quickAdd.label": "新任务",
  "quickAdd.placeholder": "要做什么？",
  "quickAdd.list": "列表",
  "quickAdd.signedOut": "请先在主窗口登录 Google。",
  "calendar.title": "日历",
  "calendar.prev": "上个月",
  "calendar.next": "下个月",
  "calendar.today": "本月",
  "calendar.calendars": "日历",
  "calendar.noCalendars": "这个 Google 账号没有日历。",
  "calendar.noneChosen": "还没有选择日历。勾选一个即可查看其中的日程。",
  "calendar.noEvents": "本月没有日程。",
  "calendar.loading": "正在加载日历…",
  "calendar.retry": "重试",
  "calendar.offline": "无法连接 Google 日历。日历不会保存在这台电脑上：请检查网络连接后重试。",
  "calendar.allDay": "全天",
  "calendar.more": "还有 {count} 项",
  "calendar.editTitle": "编辑日程",
  "calendar.eventTitle": "标题",
  "calendar.description": "描述",
  "calendar.date": "日期",
  "calendar.time": "开始时间",
  "calendar.delete": "删除日程",
  "calendar.confirmDelete": "要从 Google 日历删除日程“{title}”吗？此操作无法撤销。",
  "calendar.badDate": "请输入日期。",
  "calendar.badTime": "请输入开始时间，或选择全天。",
  "calendar.untitled": "（无标题）",
  "calendar.weekdays": "一,二,三,四,五,六,日",

  "window.close": "关闭",

  "sync.button": "同步",
  "sync.running": "正在同步…",
  "sync.pending": "{count} 项等待同步",
  "sync.allSynced": "所有修改均已同步",
  "sync.never": "尚未同步",
  "sync.last": "上次同步 {time}",
  "sync.offline": "离线：修改保存在本机，网络恢复后会自动发送。",
  "sync.status.ok": "同步完成",
  "sync.status.partial": "已保存在本地，等待 Google 确认",
  "sync.status.auth_required": "登录已失效",
  "sync.status.forbidden": "权限不足",
  "sync.status.not_found": "Google 上不存在",
  "sync.status.offline": "离线",
  "sync.status.error": "同步失败",
  "sync.offlinePending": "离线 · {count} 项等待网络恢复",
  "sync.retry": "重试",
  "sync.fetching": "正在从 Google 获取你的任务列表…",
  "sync.firstOffline": "离线：网络恢复后会从 Google 获取你的任务列表。",
  "sync.reconciliation": "{count} 项修改需要确认，暂不重发",
  "sync.quarantined": "{count} 项旧版本的修改已单独保留",

  "tasks.new": "新建任务",
  "tasks.empty": "此列表中没有未完成的任务。",
  "tasks.completed": "已完成（{count}）",
  "tasks.noList": "请选择一个任务列表。",
  "tasks.complete": "将“{title}”标记为已完成",
  "tasks.reopen": "将“{title}”标记为未完成",
  "tasks.addSubtask": "为“{title}”添加子任务",
  "tasks.edit": "编辑“{title}”",
  "tasks.delete": "删除",
  "tasks.deleteNamed": "删除“{title}”",
  "tasks.moveUp": "上移“{title}”",
  "tasks.moveDown": "下移“{title}”",
  "tasks.indent": "将“{title}”设为子任务",
  "tasks.outdent": "将“{title}”移出父任务",
  "tasks.due.today": "今天",
  "tasks.due.overdue": "已逾期 · {date}",
  "tasks.notSynced": "尚未同步到 Google",
  "tasks.confirmDelete": "删除“{title}”？它的子任务也会一并删除。",
  "tasks.untitled": "（无标题）",

  "editor.createTitle": "新建任务",
  "editor.createSubtaskTitle": "为“{parent}”新建子任务",
  "editor.editTitle": "编辑任务",
  "editor.title": "标题",
  "editor.notes": "备注",
  "editor.due": "截止日期",
  "editor.clearDue": "无截止日期",
  "editor.save": "保存",
  "editor.cancel": "取消",
  "editor.kept": "保存前账号已变更。你输入的内容已保留：请确认账号后再保存。",

  "queue.title": "同步队列",
  "queue.refresh": "刷新",
  "queue.counts": "等待 {waiting} · 同步中 {syncing} · 失败 {failed} · 待确认 {reconciliation} · 完成 {completed}",
  "queue.empty": "队列为空。",
  "queue.attempts": "已尝试 {count} 次",
  "queue.op.create_task": "新建",
  "queue.op.update_task": "修改",
  "queue.op.move_task": "移动",
  "queue.op.delete_task": "删除",
  "queue.status.waiting": "等待",
  "queue.status.syncing": "同步中",
  "queue.status.completed": "完成",
  "queue.status.failed": "失败",
  "queue.status.reconciliation": "待确认",

  "settings.title": "设置",
  "settings.appearance": "外观",
  "settings.language": "语言",
  "settings.theme": "主题",
  "settings.theme.system": "跟随系统",
  "settings.theme.light": "浅色",
  "settings.theme.dark": "深色",
  "settings.showTaskCount": "在每个列表旁显示未完成任务数",
  "settings.showCompleted": "显示已完成的任务",
  "settings.window": "窗口",
  "settings.closeBehavior": "关闭按钮",
  "settings.close.minimizeToTray": "隐藏到托盘",
  "settings.close.exit": "退出 Ardun",
  "settings.launchMinimized": "启动时最小化到托盘",
  "settings.quit": "退出 Ardun",
  "settings.archive": "归档清理",
  "settings.archive.body": "从本机删除已完成的任务，Google 上的任务不受影响。",
  "settings.archive.7": "清除 7 天前完成的任务",
  "settings.archive.30": "清除 30 天前完成的任务",
  "settings.archive.confirm": "从本机删除 {days} 天前完成的任务？",
  "settings.archive.done": "已删除 {count} 个已完成的任务。",
  "settings.account": "Google 账号",
  "settings.account.signedInAs": "已登录：{name}",
  "settings.account.signOut": "退出登录",
  "settings.account.confirmSignOut": "在本机退出 Google 登录？尚未同步的修改会保留在本地队列中。",
  "settings.connection": "连接",

  "lang.zh": "中文",
  "lang.en": "English",

  "err.accountChanged": "Google 账号已变更，视图已重新加载。",
  "err.googleNotConnected": "尚未连接 Google 账号。",
  "err.network": "网络不可用。",
  "err.secureStorage": "系统安全凭据存储不可用。",
  "err.internal": "Ardun 内部出错。",
  "err.windowForbidden": "此窗口不能执行该操作。",
  "err.noBridge": "未连接到本地核心。",
  "err.emptyTitle": "请输入标题。",
  "err.taskNotCached": "本地缓存中已没有这个任务，视图已重新加载。",
  "err.remoteUncertain": "有修改的发送结果需要确认，已保留且暂未重发。",
  "err.notConfirmed": "Google 尚未确认这次修改，已保留在本机，请稍后再次同步。",
  "err.unknown": "出错了。",
  "err.offline": "无法连接 Google。请检查网络连接；你的修改保存在本机。",
  "err.authRequired": "Google 登录已失效，请重新登录。",
  "err.forbidden": "Google 拒绝访问你的任务。请重新登录，并允许 Ardun 使用 Google Tasks。",
  "err.notFound": "Google 上已没有这个任务或列表，本机的副本已保留。",
  "err.rateLimited": "Google 要求 Ardun 放慢请求（HTTP 429）。请一分钟后重试。",
  "err.googleServer": "Google 暂时无法响应（HTTP {status}）。你的修改已保留，请稍后重试。",
  "err.googleHttp": "Google 拒绝了这个请求（HTTP {status}）。",
  "err.clientIdEmpty": "请输入 Client ID。",
  "err.clientIdFormat": "这看起来不像桌面应用的 Client ID（它以 .apps.googleusercontent.com 结尾）。",
  "err.clientSecretEmpty": "请输入 Client Secret。",
  "err.clientMissing": "尚未配置 OAuth 客户端，请输入 Client ID 和 Client Secret。",
  "err.proxyUrlMissing": "请填写代理地址，例如 http://127.0.0.1:7890。",
  "err.proxyUrlInvalid": "代理地址格式不正确，例如 http://127.0.0.1:7890",
  "err.proxyMode": "请选择代理模式。",
  "err.signInRefused": "Google 登录已取消或被拒绝，请重试。",
  "err.signInTimeout": "登录等待超时。请重试，并在浏览器中完成登录。",
  "err.signInFailed": "登录未能完成，请重试。",
  "err.details": "详情",
  "err.dismiss": "关闭",

  // ---- analytics consent and the Ardun account ----
  "consent.title": "使用情况统计",
  "consent.body": "在你同意后，Ardun 会发送匿名的使用事件：打开了哪些页面、大致范围的数量、版本号和活跃时长。绝不包含任务标题、备注、列表名称或搜索内容。",
  "consent.switch": "发送匿名使用统计",
  "consent.on": "使用统计已开启。",
  "consent.off": "使用统计已关闭，不收集也不发送任何内容。",
  "consent.loading": "正在读取使用统计设置…",
  "consent.senderFailed": "统计发送组件未能启动，事件将被丢弃。",
  "consent.privacy": "隐私政策",
  "consent.retry": "重试",
  "consent.err.save": "无法保存使用统计设置。",
  "consent.err.unavailable": "使用统计暂时不可用。",
  "consent.err.sender": "使用统计已开启，但发送组件未能启动。",
  "consent.err.close": "无法关闭统计发送组件，请重试。",
  "consent.err.openFailed": "无法在浏览器中打开隐私政策页面。",
  "account.title": "Ardun 账号",
  "account.body": "你的 Ardun 账号与 Google 登录关联。Ardun 用它提交反馈和启动报告。",
  "account.verified": "已连接你的 Ardun 账号。",
  "account.email": "邮箱：{email}",
  "account.loading": "正在检查你的 Ardun 账号…",
  "account.failed": "无法验证你的 Ardun 账号。",
  "account.reauth": "你的 Ardun 账号需要重新登录。",
  "account.notConnected": "未连接。使用 Google 登录后会自动连接 Ardun 账号。",
  "account.notConfigured": "此版本未配置 Ardun 账号服务。",
  "account.unknown": "你的 Ardun 账号状态尚未确定。",
  "account.signedOut": "你已退出 Ardun 账号。下次使用 Google 登录时会重新连接。",
  "account.signedOutLocal": "你已在本机退出，服务未能确认会话已结束。下次使用 Google 登录时会重新连接。",
  "account.signOut": "退出 Ardun 账号",
  "account.signInAgain": "重新登录",
  "account.retry": "重试",
  "account.err.unavailable": "暂时无法读取 Ardun 账号。",
  "search.label": "搜索此列表",
  "search.placeholder": "搜索此列表",
  "search.none": "此列表中没有匹配的任务。",
  "filter.label": "显示任务",
  "filter.all": "全部",
  "filter.today": "今天到期",
  "filter.tomorrow": "明天到期",
  "filter.past": "已过期",
};

export const dictionaries: Record<Language, Dictionary> = { en, zh };

export type Params = Record<string, string | number>;

/**
 * A text to show: a key of the tables. The core's own text (in whatever language it came)
 * is never the message; it rides along as `details` for a "Details" disclosure.
 */
export type Msg = { key: MessageKey; params?: Params; details?: string };

export function translate(lang: Language, key: MessageKey, params?: Params): string {
  const template = dictionaries[lang][key] ?? en[key];
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export function render(lang: Language, msg: Msg): string {
  return translate(lang, msg.key, msg.params);
}

// Codes and fixed sentences of the core that mean one thing; they need no details.
const knownErrors: Record<string, MessageKey> = {
  ACCOUNT_CONTEXT_CHANGED: "err.accountChanged",
  GOOGLE_ACCOUNT_NOT_CONNECTED: "err.googleNotConnected",
  NETWORK_UNAVAILABLE: "err.network",
  SECURE_STORAGE_UNAVAILABLE: "err.secureStorage",
  INTERNAL_ERROR: "err.internal",
  WINDOW_FORBIDDEN: "err.windowForbidden",
  [NOT_CONNECTED]: "err.noBridge",
  "Task title cannot be empty": "err.emptyTitle",
  REMOTE_RESULT_UNCERTAIN: "err.remoteUncertain",
  "本地缓存中没有找到要更新的任务": "err.taskNotCached",
  "Local cached task not found for move": "err.taskNotCached",
  "Client ID 不能为空": "err.clientIdEmpty",
  "Client ID 格式看起来不正确，请确认复制的是 Desktop App Client ID": "err.clientIdFormat",
  "Client Secret 不能为空": "err.clientSecretEmpty",
  "请先配置 Google OAuth Client ID": "err.clientMissing",
  "请先配置 Google OAuth Client Secret": "err.clientMissing",
  "请填写 HTTP 代理地址，例如 http://127.0.0.1:7890": "err.proxyUrlMissing",
  "代理地址格式不正确，例如 http://127.0.0.1:7890": "err.proxyUrlInvalid",
  "代理模式不正确": "err.proxyMode",
};

// Failure classes found inside longer texts, first match wins. The first rows follow the
// core's own sync classification; a Google status comes before the network words, since
// an answer from Google proves the network.
const failureRules: Array<[RegExp, MessageKey]> = [
  [/ACCOUNT_CONTEXT_CHANGED/, "err.accountChanged"],
  [/REMOTE_UPDATE_NOT_CONFIRMED|Google 尚未确认这次修改/, "err.notConfirmed"],
  [/REMOTE_RESULT_UNCERTAIN|有操作的发送结果需要确认/, "err.remoteUncertain"],
  [/^Google 登录被取消或失败/, "err.signInRefused"],
  [/登录超时|回调超时/, "err.signInTimeout"],
  [/^OAuth |未收到 OAuth 回调|Google 未返回新账号的安全凭据/, "err.signInFailed"],
  [/http 401|invalid_grant|refresh token，请重新登录|登录已失效/i, "err.authRequired"],
  [/http 403/i, "err.forbidden"],
  [/http 404/i, "err.notFound"],
  [/系统安全凭据存储|凭据保存校验失败/, "err.secureStorage"],
  [/http 429/i, "err.rateLimited"],
  [/http 5\d\d/i, "err.googleServer"],
  [/http \d{3}/i, "err.googleHttp"],
  [/无法连接|error sending request|dns|timeout|connection|当前网络不可用/i, "err.offline"],
];

/**
 * The interface's sentence for a failure text of the core, with that text kept as the
 * details. Unknown texts get a general sentence; the text itself is never the message.
 */
export function describeError(text: string): Msg {
  const trimmed = text.trim();
  const exact = knownErrors[trimmed];
  if (exact) return { key: exact };
  for (const [pattern, key] of failureRules) {
    if (!pattern.test(trimmed)) continue;
    const status = /http (\d{3})/i.exec(trimmed)?.[1];
    return status ? { key, params: { status }, details: trimmed } : { key, details: trimmed };
  }
  return { key: "err.unknown", details: trimmed };
}

/** The native text behind a message, for its "Details" disclosure. */
export function detailsOf(msg: Msg | null | undefined): string | null {
  return msg?.details ? msg.details : null;
}

const monthsEn = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** A calendar date (YYYY-MM-DD); the year only when it is not the current one. */
export function formatDate(lang: Language, date: string, today: string): string {
  const [y, m, d] = date.split("-").map(Number) as [number, number, number];
  const sameYear = today.slice(0, 4) === date.slice(0, 4);
  if (lang === "zh") return sameYear ? `${m}月${d}日` : `${y}年${m}月${d}日`;
  const base = `${monthsEn[m - 1]} ${d}`;
  return sameYear ? base : `${base}, ${y}`;
}

/** A moment given as decimal Unix seconds, in local time. */
export function formatSyncTime(lang: Language, unixSecondsText: string, now: Date): string {
  const seconds = Number(unixSecondsText);
  if (!Number.isFinite(seconds)) return unixSecondsText;
  const at = new Date(seconds * 1000);
  const hh = String(at.getHours()).padStart(2, "0");
  const mm = String(at.getMinutes()).padStart(2, "0");
  const sameDay =
    at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  if (sameDay) return `${hh}:${mm}`;
  const date = `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}-${String(at.getDate()).padStart(2, "0")}`;
  const today = `${now.getFullYear()}-01-01`;
  return `${formatDate(lang, date, today)} ${hh}:${mm}`;
}

const monthNamesEn = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** A month (YYYY-MM) as a heading: "December 2026", "2026年12月". */
export function formatMonth(lang: Language, month: string): string {
  const [y, m] = month.split("-").map(Number) as [number, number];
  return lang === "zh" ? `${y}年${m}月` : `${monthNamesEn[m - 1] ?? ""} ${y}`;
}
