# ASan + UBSan for every target when QUILLFEN_SANITIZE is on; UBSan findings abort
# so that a test run cannot pass over them.
if(QUILLFEN_SANITIZE)
    set(_quillfen_san -fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
    add_compile_options(${_quillfen_san})
    add_link_options(${_quillfen_san})
endif()
