// Posted (from any thread) after the passenger's bookings changed, a
// cancellation from the trip list among them: the pages that show them
// reload.
#pragma once

inline constexpr const char* kCVXMyScheduleChangedNotification = "NTMyScheduleChanged";
