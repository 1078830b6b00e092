# The clock modules that need nothing of Linux: the native build and the web edition
# (web/CMakeLists.txt) both compile these.
set(HOST_REALTIME_PORTABLE_SOURCES batch_announcements.cpp hand_over.cpp realtime_clock.cpp)
