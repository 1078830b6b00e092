# The digitizer modules that need nothing of Linux, SDL or libsndfile: the native build and the
# web edition (web/CMakeLists.txt) both compile these.
set(HOST_DIGITIZER_PORTABLE_SOURCES capture_timeline.cpp shaped_encoder.cpp speech_front_end.cpp
  voice_digitizer.cpp)
