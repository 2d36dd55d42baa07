# Product libraries found on the system and linked into every object library.
find_library(OPUS_LIBRARY opus REQUIRED)
list(APPEND ENGINE_EXTRA_LIBS ${OPUS_LIBRARY})
