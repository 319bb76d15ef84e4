# Installation of the libraries, their headers, the tool and the CMake
# package MORVAScheduling, which provides the targets MORVA::Scheduling,
# MORVA::SchedulingIR and MORVA::SchedulingTransforms (and
# MORVA::OptimalModulo when that library is built).
include(CMakePackageConfigHelpers)

install(TARGETS MORVAScheduling MORVASchedulingIR MORVASchedulingTransforms
  EXPORT MORVASchedulingTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
)
# The exact modulo scheduler, MORVA::OptimalModulo, in the same package; its
# SAT solver is linked in, so the package needs nothing more for it.
set(MORVA_SKIPPED_HEADERS "")
if(TARGET MORVAOptimalModulo)
  install(TARGETS MORVAOptimalModulo EXPORT MORVASchedulingTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  )
else()
  set(MORVA_SKIPPED_HEADERS PATTERN "OptimalModulo.h" EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/scheduling
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" ${MORVA_SKIPPED_HEADERS}
)
# The shipped target models, which MORVA::SchedulingIR reads at run time.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/targets
  DESTINATION ${CMAKE_INSTALL_DATADIR}/MORVAScheduling
  FILES_MATCHING PATTERN "*.json"
)

set(MORVA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MORVAScheduling)
install(EXPORT MORVASchedulingTargets
  NAMESPACE MORVA::
  FILE MORVASchedulingTargets.cmake
  DESTINATION ${MORVA_PACKAGE_DIR}
)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/MORVASchedulingConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MORVASchedulingConfig.cmake
  INSTALL_DESTINATION ${MORVA_PACKAGE_DIR}
)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/MORVASchedulingConfigVersion.cmake
  COMPATIBILITY SameMajorVersion
)
install(FILES
  ${PROJECT_BINARY_DIR}/MORVASchedulingConfig.cmake
  ${PROJECT_BINARY_DIR}/MORVASchedulingConfigVersion.cmake
  DESTINATION ${MORVA_PACKAGE_DIR}
)
