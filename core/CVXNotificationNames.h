#pragma once

// Names and user-info keys of the platform notifications that the channels
// and modules post for the application shell (error alerts and the connection
// toast). Kept here so that lower layers can post them without knowing the
// screens that observe them.

// An error alert. User info: kCVXAppErrorKeyMessage (the whole message),
// optional title, button title (or list of actions) and priority (1 when
// absent; a higher one dismisses the alerts showing).
inline constexpr const char* kCVXAppErrorInfoNotification = "CVXAppErrorInfo";
inline constexpr const char* kCVXAppErrorKeyMessage = "errCode";
inline constexpr const char* kCVXAppErrorKeyTitle = "title";
inline constexpr const char* kCVXAppErrorKeyButtonTitle = "btnTitle";
inline constexpr const char* kCVXAppErrorKeyPriority = "priority";

// The connection toast. User info: kCVXAppToastKeyCode, the text to show;
// kCVXAppToastConnected hides the toast.
inline constexpr const char* kCVXAppToastNotification = "com.corve.apptoast.mark";
inline constexpr const char* kCVXAppToastKeyCode = "code";
inline constexpr const char* kCVXAppToastConnecting = "正在连接服务器...";
inline constexpr const char* kCVXAppToastConnected = "服务已连接";
inline constexpr const char* kCVXAppToastDisconnected = "服务已断开";

// A dialog with ready alert actions. User info: message, optional title,
// kCVXAppErrorKeyButtonTitle as the list of actions, priority (1 when
// absent); it is dropped only below the highest priority accepted.
inline constexpr const char* kCVXAppDialogInfoNotification = "CVXAppDialogInfo";
