# The hardening Debian builds its own packages with: fortified C library calls,
# a stack protector, position-independent executables, and a relocation table
# that is resolved at start and then made read-only.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
# _FORTIFY_SOURCE only works with optimisation (glibc warns without it), and it
# would replace the very calls AddressSanitizer intercepts.
if(NOT QUILLFEN_SANITIZE)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro,-z,now)
