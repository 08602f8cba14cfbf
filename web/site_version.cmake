# Writes the page's service worker (SITE/sw.js from TEMPLATE) with the list
# of files it keeps offline and a digest of their bytes in its cache's name:
# a new build of any of them is a new cache that replaces the old one.
#   cmake -DSITE=... -DTEMPLATE=... -DFILES="a;b;c" -P site_version.cmake
cmake_minimum_required(VERSION 3.20)
set(all "")
set(list "")
foreach(f ${FILES})
  file(SHA256 ${SITE}/${f} h)
  string(APPEND all "${f} ${h}\n")
  if(list)
    string(APPEND list ", ")
  endif()
  string(APPEND list "'${f}'")
endforeach()
string(SHA256 digest "${all}")
string(SUBSTRING ${digest} 0 16 SITE_DIGEST)
# The page's own address (./) is index.html.
set(SITE_FILES "'./', ${list}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
