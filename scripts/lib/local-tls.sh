# Shell functions for the scripts that run the program against the router simulator's HTTPS
# side (demo, soak, desktop and package tests). Source it; it defines functions only.
# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later


# make_test_ca DIR CA_NAME COMMON_NAME SUBJECT_ALT_NAMES
# A throwaway CA (DIR/ca.pem, its key deleted once the server certificate is signed) and the
# simulator's certificate DIR/server.pem with its key DIR/server.key (mode 600).
make_test_ca() {
    local dir=$1 ca_name=$2 cn=$3 san=$4
    mkdir -p "$dir"
    (
        cd "$dir"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
            -subj "/CN=$ca_name" -keyout ca.key -out ca.pem \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$cn" \
            -keyout server.key -out server.csr 2>/dev/null
        printf '%s\n' "subjectAltName=$san" "basicConstraints=CA:FALSE" \
            "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.pem 2>/dev/null
        rm -f ca.key ca.srl server.csr server.ext
        chmod 600 server.key
    )
}

# link_system_tls DIR
# Links the system's OpenSSL 3 (libcrypto.so.3, libssl.so.3) into the program folder DIR, which
# switches the program's HTTPS lookups on. Says which one it did not find.
link_system_tls() {
    local dir=$1 lib path
    for lib in libcrypto.so.3 libssl.so.3; do
        path=$( (/sbin/ldconfig -p 2>/dev/null || true) | awk -v l="$lib" '$1 == l { print $NF; exit }')
        [ -n "$path" ] || path=$(ls /usr/lib/*/"$lib" /usr/lib64/"$lib" 2>/dev/null | head -n 1 || true)
        if [ -n "$path" ]; then
            ln -sf "$path" "$dir/$lib"
        else
            echo "($lib not found: the HTTPS lookups stay off)"
        fi
    done
}
