# What "cmake --install" puts into the program folder besides the programs:
# the module file of the base product and the data the program ships. The
# build tree's bin/ folder holds the same layout, so that the built program
# runs as it is.
install(FILES ${PROJECT_BINARY_DIR}/bin/Modul_Felvaro.ini DESTINATION ${FELVARO_PROGRAM_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Init ${PROJECT_SOURCE_DIR}/data/Html ${PROJECT_SOURCE_DIR}/data/Language
        DESTINATION ${FELVARO_PROGRAM_DIR})
