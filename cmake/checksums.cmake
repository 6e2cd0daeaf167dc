# Run by CPack once it has made its packages (CPACK_POST_BUILD_SCRIPTS):
# SHA256SUMS beside them, as sha256sum writes it, so that a school can check
# a download with "sha256sum -c SHA256SUMS" (or certutil -hashfile on
# Windows).
set(sums "")
# The packages are hashed where CPack made them, before it copies them to
# CPACK_PACKAGE_DIRECTORY, where the sums go.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  file(SHA256 "${package}" hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
