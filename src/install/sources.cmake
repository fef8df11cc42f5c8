# Sources of src/install.
set(INSTALL_CORE_SOURCES
)
set(INSTALL_WIN32_SOURCES
)
