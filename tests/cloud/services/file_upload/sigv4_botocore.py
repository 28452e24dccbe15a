"""Signs a request with botocore, the AWS SDK for Python, as the reference
the client's AWS Signature Version 4 is checked against.

Reads a JSON file (argv[1]): method, url, headers (the ones the client
signed, with x-amz-date and x-amz-content-sha256), access_key, secret_key,
region. Prints the Authorization header botocore makes for it."""
import json
import sys

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


class SignEveryHeader(S3SigV4Auth):
    # The client signs every header it sends; botocore would leave out a
    # few (User-Agent, Expect). Which headers are signed is the signer's
    # choice, named in SignedHeaders: everything else is botocore's.
    def headers_to_sign(self, request):
        headers = super().headers_to_sign(request)
        for name, value in request.headers.items():
            if name.lower() not in headers:
                headers[name.lower()] = value
        return headers


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    request = AWSRequest(method=given["method"], url=given["url"], headers=given["headers"])
    auth = SignEveryHeader(Credentials(given["access_key"], given["secret_key"]), "s3", given["region"])
    request.context["timestamp"] = given["headers"]["x-amz-date"]
    canonical = auth.canonical_request(request)
    string_to_sign = auth.string_to_sign(request, canonical)
    signature = auth.signature(string_to_sign, request)
    headers = auth.headers_to_sign(request)
    print("AWS4-HMAC-SHA256 Credential=%s, SignedHeaders=%s, Signature=%s"
          % (auth.scope(request), auth.signed_headers(headers), signature))


main()
