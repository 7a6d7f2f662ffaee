# The names a module exports and a host resolves, in the order a host first
# calls them. The version script, the .def file, the host's list and every
# test that reads an export table are made from this one list; the module's
# definitions are checked against it by those tests.
set(ROTATIONAL_GROUND_ENTRY_POINTS GetVersionNumber UDCmodelOpt UDMInit ListNodeInfo2 UDMMain64)

# rotational_ground_write_export_files(<dir>): writes <dir>/exports.map, the
# version script that keeps everything but the entry points local, and
# <dir>/exports.def, the export table of a DLL. Files whose contents would
# not change are left as they are, so nothing relinks for nothing.
function(rotational_ground_write_export_files dir)
  list(JOIN ROTATIONAL_GROUND_ENTRY_POINTS ";\n    " global)
  file(CONFIGURE OUTPUT ${dir}/exports.map
    CONTENT "{\n  global:\n    ${global};\n  local:\n    *;\n};\n")
  list(JOIN ROTATIONAL_GROUND_ENTRY_POINTS "\n    " exports)
  file(CONFIGURE OUTPUT ${dir}/exports.def CONTENT "EXPORTS\n    ${exports}\n")
endfunction()
