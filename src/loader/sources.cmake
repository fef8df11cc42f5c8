# Sources of src/loader.
set(LOADER_CORE_SOURCES
)
set(LOADER_WIN32_SOURCES
)
