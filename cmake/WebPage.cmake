# Makes the served page from the linked client: each file under a name that carries its
# content's hash (kuzo.<hash>.wasm, ...), which the server lets browsers keep for a year,
# and index.html (never kept) naming them. A new build is new names, so no browser mixes
# an old file with a new one.
#   cmake -DBUILT=<dir of kuzo.js, kuzo.wasm, kuzo.data> -DPAGE=<index.html template>
#         -DOUT=<served directory> -P WebPage.cmake
file(MAKE_DIRECTORY ${OUT})
file(GLOB old ${OUT}/kuzo.*.js ${OUT}/kuzo.*.wasm ${OUT}/kuzo.*.data)
if(old)
  file(REMOVE ${old})
endif()
foreach(ending js wasm data)
  file(SHA256 ${BUILT}/kuzo.${ending} hash)
  string(SUBSTRING ${hash} 0 16 hash)
  set(KUZO_${ending} kuzo.${hash}.${ending})
  file(COPY_FILE ${BUILT}/kuzo.${ending} ${OUT}/${KUZO_${ending}})
endforeach()
set(KUZO_JS ${KUZO_js})
set(KUZO_WASM ${KUZO_wasm})
set(KUZO_DATA ${KUZO_data})
configure_file(${PAGE} ${OUT}/index.html @ONLY)
