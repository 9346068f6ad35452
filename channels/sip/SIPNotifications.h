// The names of the SIP layer's notices on the notification centre, for
// listeners outside it: the phone posts the first three, sessions the last.
#pragma once

inline constexpr const char* SIPIncomingCallNotification = "SIPIncomingCallNotification";
inline constexpr const char* SIPCallStatusChangedNotification = "SIPCallStatusChangedNotification";
inline constexpr const char* SIPRegisterStatusNotification = "SIPRegisterStatusNotification";
inline constexpr const char* SIPSessionExitedNotification = "SIPSessionExitedNotification";
