# The sound modules that need nothing of Linux or SDL: the native build and the web edition
# (web/CMakeLists.txt) both compile these.
set(HOST_SOUND_PORTABLE_SOURCES playout_queue.cpp pulled_sink.cpp speaker_renderer.cpp)
